package itessary;

/**
 * A program's connection to a server: the in-process server (empty host) or
 * a remote one. The native handle is a shared holder of the application that
 * lives until the process ends (there is no destroy).
 */
public class IApplication
{
   protected long nativeHandle;

   /** An empty holder; Create fills it. */
   public IApplication()
   {
      init();
   }

   private native void init();

   /** An application of the in-process server. */
   public static native IApplication Create() throws icommon.IException;
   /** An application of the server at `host` and `port` (verified TLS). */
   public static native IApplication Create(String host, int port) throws icommon.IException;
   /** Starts the framework with a configuration file; once per process, before Create. */
   public static native void startup(String configFile) throws icommon.IException;
   /** Stops the framework; once at the end of the process. */
   public static native void cleanup() throws icommon.IException;

   public native boolean isConnected();
   public native int localSystemSchemaVersion();
   public native int remoteSystemSchemaVersion();
   public native int localObjectSchemaVersion();
   public native int remoteObjectSchemaVersion();
   public native void addUserClassObjectByService(String serviceName, IClassObject classObject) throws icommon.IException;
   /** The object registered under the service name; null when none is. */
   public native IClassObject userClassObjectByService(String serviceName) throws icommon.IException;
   /** Does nothing. */
   public native void readOtherApplications();
}
