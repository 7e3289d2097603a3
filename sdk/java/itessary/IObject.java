package itessary;

/**
 * A class object or association object: id, owners, validity, field values
 * and the nodes of its associations.
 */
public abstract class IObject extends INode
{
   protected IObject()
   {
   }

   /** The object's id; negative until stored. */
   public native long id();
   public native boolean isNull();
   public native boolean isWeakRef();
   /** The object that holds the strong reference to this one. */
   public native IObject mainReferencer();
   public native int userOwnerId();
   public native int groupOwnerId();
   public native void setGroupOwnerId(int groupId);
   /** Permission bits: 1 read, 2 write, 4 initial write. */
   public native boolean hasFieldPerm(long fieldTypeId, int fieldPerm);
   /** A copy of the value of the field at `position`. */
   public native IVariantEx valueByPos(int position);
   /** A copy of the value of the field with that type id. */
   public native IVariantEx valueByTypeId(long fieldTypeId);
   public native boolean setValueByPos(int position, IVariantEx value);
   public native boolean setValueByTypeId(long fieldTypeId, IVariantEx value);
   public native icommon.IDateTime validFrom();
   public native icommon.IDateTime validUntil();
   public native icommon.IDateTime updateTS();
   public native boolean setValidFrom(icommon.IDateTime dateTime);
   public native boolean setValidUntil(icommon.IDateTime dateTime);
   public native int subAssocNodeCount();
   public native INode subAssocNodeByPos(int position);
   /** The node of the association with that type id; direction 0 forward, 1 backward. */
   public native INode subAssocNodeByTypeId(long assocTypeId, short direction);
   public native IAttrHistList attrHistList(int position);
   /** The object stored with setUserData; null when none is. */
   public native Object userData();
   /** Replaces the application datum; null clears it. */
   public native void setUserData(Object data);
}
