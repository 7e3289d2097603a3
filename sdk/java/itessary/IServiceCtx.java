package itessary;

/**
 * A service of a connected application: its schema, its role context and its
 * temporary directory. The native handle is a shared holder.
 */
public class IServiceCtx implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; natives that return a IServiceCtx fill it. */
   public IServiceCtx()
   {
      init();
   }

   private native void init();
   private native void destroy();

   public native String serviceName();
   public native String tmpDir();
   public native int userSchemaVersion();
   /** The service's root package, valid while the service context is. */
   public native ischema.IPackage rootPackage();
   public native IRoleContext roleContext();
   public native void serialize(icommon.IStream stream) throws icommon.IException;
   public static native IServiceCtx deserialize(icommon.IStream stream) throws icommon.IException;

   /** Releases this object's share of the service context; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
