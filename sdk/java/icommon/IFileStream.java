package icommon;

/** A stream over a file, opened for reading or for writing. */
public class IFileStream extends IStream
{
   /** Opens `path`; throws IException when the file cannot be opened. */
   public IFileStream(String path, boolean forWriting) throws IException
   {
      super();
      open(path, forWriting);
   }

   private native void open(String path, boolean forWriting) throws IException;
}
