package icommon;

/**
 * A stream of the framework's records (what serialize and deserialize read
 * and write); the native handle is a shared holder of the stream, released
 * by {@link #close}.
 */
public class IStream implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; subclasses open a stream into it. */
   public IStream()
   {
      init();
   }

   private native void init();
   private native void destroy();

   /** True while a stream is held and open. */
   public native boolean isOpen();

   /** Releases this object's share of the stream. */
   @Override
   public void close()
   {
      destroy();
   }
}
