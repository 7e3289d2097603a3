package itessary;

/** A file attached to a file-typed field. The native handle is a shared holder. */
public class IFileInfo implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; natives that return a IFileInfo fill it. */
   public IFileInfo()
   {
      init();
   }

   private native void init();
   private native void destroy();

   public static native IFileInfo Create() throws icommon.IException;
   public static native IFileInfo Create(String fileName, String filePath) throws icommon.IException;
   public native String fileName();
   public native String filePath();
   public native long fileSize();
   public native long objectId();
   public native String signature();
   public native ischema.IField field();
   public native boolean setFileName(String fileName);
   public native boolean setFilePath(String filePath, boolean setName) throws icommon.IException;
   public native boolean serializeWithFile();
   public native void setSerializeWithFile(boolean withFile);
   public native void loadFileIntoMemory() throws icommon.IException;
   /** The bytes loaded by loadFileIntoMemory; before that a buffer with an empty holder (size 0). */
   public native icommon.IByteBuffer memCache();
   /** Base name, "-", owner id, "-", field id, extension. */
   public native String toBackendFilename();
   /** `prefix` + name, with "-1", "-2", ... before the extension until the path is free. */
   public static native String getNextFreeFilePath(IServiceCtx servicectx, String fileName, String prefix) throws icommon.IException;

   /** Releases this object's share of the file info; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
