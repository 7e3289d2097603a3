package icommon;

/**
 * A byte buffer of the framework; the native handle is a shared holder of
 * the buffer, released by {@link #close}. Buffers handed out by the bridge
 * share the framework's buffer.
 */
public class IByteBuffer implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder (no buffer). */
   public IByteBuffer()
   {
      init();
   }

   /** A new buffer holding a copy of `data`. */
   public IByteBuffer(byte[] data)
   {
      init();
      setData(data);
   }

   private native void init();
   private native void destroy();
   private native void setData(byte[] data);

   /** The number of bytes; 0 for an empty holder. */
   public native long size();
   /** A copy of the bytes; an empty array for an empty holder. */
   public native byte[] data();

   /** Releases this object's share of the buffer. */
   @Override
   public void close()
   {
      destroy();
   }
}
