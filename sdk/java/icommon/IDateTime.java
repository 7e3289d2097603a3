package icommon;

/**
 * A date and time of day; the native handle points to the framework's
 * date-time value (one 64-bit quantity), owned by this object until
 * {@link #close}. The native bridge makes new objects with the constructor
 * without arguments and then writes the value.
 */
public class IDateTime implements AutoCloseable
{
   protected long nativeHandle;

   /** The invalid date-time. */
   public IDateTime()
   {
      init();
   }

   public IDateTime(IDate date, ITime time)
   {
      init();
      set(date, time);
   }

   private native void init();
   private native void destroy();
   private native void set(IDate date, ITime time);

   /** The current local date and time. */
   public static native IDateTime currentDateTime();

   public native boolean isValid();
   public native IDate date();
   public native ITime time();
   public native String toString();

   /** Frees the native value; later calls find no value. */
   @Override
   public void close()
   {
      destroy();
   }
}
