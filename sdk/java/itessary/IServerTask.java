package itessary;

/**
 * Requests to a server: connecting applications, sessions, reading, saving
 * and deleting graphs, scopes, files, methods and locks. Each request runs
 * synchronously on the calling thread and reports progress through the three
 * progress methods, which subclasses override. The native handle points to
 * the request proxy, owned by this object until {@link #close}; one request
 * runs at a time, and {@link #interrupt} may break it from another thread.
 */
public class IServerTask implements AutoCloseable
{
   protected long nativeHandle;

   public IServerTask()
   {
      init();
   }

   private native void init();
   private native void destroy();

   /** A request starts; `total` is its size in progress units. */
   public void startProgress(long total)
   {
   }

   public void progressChanged(long current)
   {
   }

   public void endProgress()
   {
   }

   public native void interrupt();
   public static native int velkarisServerDefaultPort();
   public static native void startLocalServer() throws icommon.IException;
   public static native void stopLocalServer() throws icommon.IException;
   public native void connectApplication(IApplication application) throws icommon.IException;
   /** The same as the one-argument form: the framework's connect takes no text, so `text` is not used. */
   public native void connectApplication(IApplication application, String text) throws icommon.IException;
   public native void disconnectApplication(IApplication application) throws icommon.IException;
   public native void registerApplicationUserClassObjects(IApplication application) throws icommon.IException;
   /** Does nothing. */
   public native void readOtherApplications();
   /** Throws IException "application object is null" for null. */
   public native IServiceCtx getServiceCtx(IApplication application, String serviceName) throws icommon.IException;
   public native void openSession(ISession session, boolean autoCommit) throws icommon.IException;
   public native void reopenSession(ISession session) throws icommon.IException;
   public native void closeSession(ISession session) throws icommon.IException;
   public native void commitSession(ISession session) throws icommon.IException;
   public native void rollbackSession(ISession session) throws icommon.IException;
   public native void setSessionAutoCommit(ISession session, boolean autoCommit) throws icommon.IException;
   public native void readNode(ISession session, INode node, IScope scope) throws icommon.IException;
   public native void saveNode(ISession session, INode node) throws icommon.IException;
   public native void deleteNode(ISession session, INode node, IScope scope) throws icommon.IException;
   public native void readScopes(ISession session, IScopeV scopes) throws icommon.IException;
   public native void saveScopes(ISession session, IScopeV scopes) throws icommon.IException;
   /** Fetches the file into memory, or into `directory` (null: empty). */
   public native void transferFile(ISession session, IFileInfo fileInfo, String directory, boolean intoMemory) throws icommon.IException;
   public native IVariantEx invokeMethod(ISession session, String method, IVariantEx argument) throws icommon.IException;
   /** Throws IException "Lock type is not defined" for null. */
   public native boolean lockObject(ISession session, long objectId, ILockType lockType) throws icommon.IException;
   public native boolean unlockObject(ISession session, long objectId) throws icommon.IException;

   /** Frees the request proxy; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
