package itessary;

/**
 * A user's session on a service; IServerTask opens, commits and closes it.
 * The native handle is a shared holder.
 */
public class ISession implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; natives that return a ISession fill it. */
   public ISession()
   {
      init();
   }

   private native void init();
   private native void destroy();

   /** A session object for the user; not yet open. */
   public static native ISession Create(IServiceCtx servicectx, String user, String password) throws icommon.IException;
   public native boolean isOpen();
   public native boolean autoCommit();

   /** Releases this object's share of the session; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
