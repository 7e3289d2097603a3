package ischema;

/**
 * An association of the schema. `end` is 0 or 1; other ends raise
 * icommon.IException (kind 0).
 */
public class IAssociation extends ITypeEx
{
   public IAssociation()
   {
   }

   /** An IClass, or at end 0 possibly an IAssociation. */
   public native ITypeEx typeEx(int end) throws icommon.IException;
   public native IClass clazz(int end) throws icommon.IException;
   public native String role(int end) throws icommon.IException;
   public native IMultiplicity multiplicity(int end) throws icommon.IException;
   public native boolean onDeleteCascade(int end) throws icommon.IException;
   public native int position(int end) throws icommon.IException;
   public native int positionAll(int end) throws icommon.IException;
   public native boolean withHistory();
}
