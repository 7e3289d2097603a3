package itessary;

/** A list of scopes, as the server stores them. The native handle is a shared holder. */
public class IScopeV implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; natives that return a IScopeV fill it. */
   public IScopeV()
   {
      init();
   }

   private native void init();
   private native void destroy();

   public static native IScopeV Create();
   public native IScopeV Clone();
   public native int scopeCount();
   public native IScope scope(int index);
   public native void addScope(IScope scope);
   public native void Delete(int index);
   public native void clear();

   /** Releases this object's share of the scope list; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
