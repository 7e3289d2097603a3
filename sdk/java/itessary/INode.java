package itessary;

/**
 * A node of an object graph: a class object, an association object or a
 * collection of either. The native handle (a shared holder of the framework
 * node) belongs to the node classes that derive from this one; the natives
 * here read it. Node results are new objects of the most specific generated
 * class of the node.
 */
public abstract class INode implements AutoCloseable
{
   protected long nativeHandle;

   protected INode()
   {
   }

   /** A copy of the graph within `scope` (null: the whole graph). */
   public native INode Clone(IScope scope) throws icommon.IException;
   public native void copyPermissionsFrom(INode other) throws icommon.IException;
   public static native INode deserialize(icommon.IStream stream, IServiceCtx servicectx) throws icommon.IException;
   /** Permission bits: 1 new, 2 attach, 4 delete, 8 detach. */
   public native boolean hasNodePerm(long typeId, int nodePerm);
   /** 1 class object, 2 class object collection, 3 association object, 4 association object collection. */
   public native char nodeType();
   public native boolean relinkSchemaReferences(IServiceCtx servicectx);
   public native void rollback();
   public native void serialize(icommon.IStream stream) throws icommon.IException;
   public native IServiceCtx serviceCtx();
   public native void setGroupOwnerIdRecursive(int groupId, IScope scope) throws icommon.IException;
   public native boolean synchronize(INode other, IScope scope) throws icommon.IException;
   /** The graph's text dump. */
   public native String tostring() throws icommon.IException;
   public native ischema.ITypeEx typeEx();
   public native boolean updated();

   /** Releases this object's share of the node; call it once, after the last other call. */
   @Override
   public abstract void close();
}
