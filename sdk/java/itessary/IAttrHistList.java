package itessary;

/** The history of one attribute. The native handle is a shared holder. */
public class IAttrHistList implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; natives that return a IAttrHistList fill it. */
   public IAttrHistList()
   {
      init();
   }

   private native void init();
   private native void destroy();

   public native int count();
   /** Throws IException (kind 5) for an index outside the list. */
   public native IAttrHist attrHist(int index) throws icommon.IException;

   /** Releases this object's share of the history list; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
