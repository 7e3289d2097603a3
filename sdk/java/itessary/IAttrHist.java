package itessary;

/** One entry of an attribute's history. The native handle is a shared holder. */
public class IAttrHist implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; natives that return a IAttrHist fill it. */
   public IAttrHist()
   {
      init();
   }

   private native void init();
   private native void destroy();

   public native icommon.IDateTime validFrom();
   public native icommon.IDateTime validUntil();
   public native IVariantEx value();

   /** Releases this object's share of the history entry; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
