package icommon;

/**
 * A time of day; the native handle points to the framework's time value,
 * owned by this object until {@link #close}.
 */
public class ITime implements AutoCloseable
{
   protected long nativeHandle;

   /** The invalid time. */
   public ITime()
   {
      init();
   }

   public ITime(int hour, int minute, int second)
   {
      init();
      set(hour, minute, second);
   }

   private native void init();
   private native void destroy();
   private native void set(int hour, int minute, int second);

   public native boolean isValid();
   public native int hour();
   public native int minute();
   public native int second();
   public native String toString();

   /** Frees the native value; later calls find no value. */
   @Override
   public void close()
   {
      destroy();
   }
}
