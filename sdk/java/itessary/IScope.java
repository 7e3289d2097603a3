package itessary;

/** A parsed scope string: a named tree of scope items. The native handle is a shared holder. */
public class IScope implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; natives that return a IScope fill it. */
   public IScope()
   {
      init();
   }

   private native void init();
   private native void destroy();

   /** Parses `scope`; throws the parser's IException for a malformed text. */
   public static native IScope Create(IServiceCtx servicectx, String scope) throws icommon.IException;
   public native IScope Clone() throws icommon.IException;
   public native String name();
   public native void setName(String name);
   public native icommon.IDateTime dateTime();
   public native void setDateTime(icommon.IDateTime dateTime);
   public native IScopeItem rootScopeItem() throws icommon.IException;
   /** The item a path of names separated by "->" leads to. */
   public native IScopeItem findScopeItemByPath(String path) throws icommon.IException;
   public native void Delete();
   public native void ReCreate();

   /** Releases this object's share of the scope; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
