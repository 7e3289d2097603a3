package icommon;

/**
 * A calendar date; the native handle points to the framework's date value,
 * owned by this object until {@link #close}.
 */
public class IDate implements AutoCloseable
{
   protected long nativeHandle;

   /** The invalid date. */
   public IDate()
   {
      init();
   }

   public IDate(int year, int month, int day)
   {
      init();
      set(year, month, day);
   }

   private native void init();
   private native void destroy();
   private native void set(int year, int month, int day);

   public native boolean isValid();
   public native int year();
   public native int month();
   public native int day();
   public native String toString();

   /** Frees the native value; later calls find no value. */
   @Override
   public void close()
   {
      destroy();
   }
}
