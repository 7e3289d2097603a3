package itessary;

/** The view tree that pairs each node of a read graph with its scope item. The native handle is a shared holder. */
public class INodeView implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; natives that return a INodeView fill it. */
   public INodeView()
   {
      init();
   }

   private native void init();
   private native void destroy();

   public static native INodeView Create(INode node, IScope scope) throws icommon.IException;
   public native INode node() throws icommon.IException;
   public native IScopeItem scopeItem();
   /** The parent view; for the root view an object without view. */
   public native INodeView parent();
   /** The position among the parent's sub-views; -1 for the root view. */
   public native long position();
   public native long subNodeViewCount();
   public native INodeView subNodeView(int index);
   public native void sortByTerms(String terms) throws icommon.IException;

   /** Releases this object's share of the node view; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
