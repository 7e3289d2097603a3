package itessary;

/** The where condition and active flag of a scope item for one (sub)class. The native handle is a shared holder. */
public class IScopeItemAttr implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; natives that return a IScopeItemAttr fill it. */
   public IScopeItemAttr()
   {
      init();
   }

   private native void init();
   private native void destroy();

   public native ischema.ITypeEx typeEx();
   public native String name();
   public native void setName(String name);
   public native String whereStr();
   public native void setWhereStr(String where) throws icommon.IException;
   public native boolean isActive();
   public native void setIsActive(boolean active);
   public native int subScopeItemAttrCount();
   public native IScopeItemAttr subScopeItemAttr(int index);

   /** Releases this object's share of the scope item attribute; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
