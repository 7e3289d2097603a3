package icommon;

/**
 * A list of values of the framework; the native handle is a shared holder of
 * the list, released by {@link #close}.
 */
public class IVariantV implements AutoCloseable
{
   protected long nativeHandle;

   /** A new empty list. */
   public IVariantV()
   {
      init();
   }

   private native void init();
   private native void destroy();

   public native int size();
   /** A copy of the value at `index`; throws IException (kind 5) outside the list. */
   public native IVariant at(int index) throws IException;
   /** Appends a copy of `value`. */
   public native void add(IVariant value);
   public native void clear();

   /** Releases this object's share of the list. */
   @Override
   public void close()
   {
      destroy();
   }
}
