package itessary;

/**
 * A node of an object graph: a class object, an association object or a
 * collection of either. The native handle (a shared holder of the framework
 * node) belongs to the node classes that derive from this one; the natives
 * here read it. Node results are new objects of the most specific generated
 * class of the node. Like values, node objects are often temporaries (a
 * generated navigator makes intermediate ones the caller never sees), so a
 * node object never closed releases its share of the node through a cleaner
 * once it is unreachable.
 */
public abstract class INode implements AutoCloseable
{
   protected long nativeHandle;

   protected INode()
   {
   }

   private static final java.lang.ref.Cleaner CLEANER = java.lang.ref.Cleaner.create();
   private java.lang.ref.Cleaner.Cleanable cleanable;

   /**
    * Releases the holder made by the constructor's init once this object is
    * unreachable, unless {@link #close} released it first. Constructors call
    * it right after init; the action holds only the handle, never this
    * object.
    */
   protected final void freeWhenUnreachable()
   {
      final long handle = nativeHandle;
      if (handle != 0 && cleanable == null)
         cleanable = CLEANER.register(this, () -> releaseHolder(handle));
   }

   /**
    * Releases the holder now through the cleaner's action; false when the
    * holder is not tracked (then the class's own destroy frees it).
    */
   protected final boolean freeTracked()
   {
      java.lang.ref.Cleaner.Cleanable tracked = cleanable;
      if (tracked == null)
         return false;
      cleanable = null;
      nativeHandle = 0;
      tracked.clean();
      return true;
   }

   /** Releases the node share of the holder `handle` and frees the holder. */
   private static native void releaseHolder(long handle);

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

   /**
    * Releases this object's share of the node now; call it at most once,
    * after the last other call. Without it the cleaner releases the share
    * after the object becomes unreachable.
    */
   @Override
   public abstract void close();
}
