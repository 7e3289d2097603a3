package itessary;

/** A selected term of a scope item, evaluated on objects. The native handle is a shared holder. */
public class ITerm implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; natives that return a ITerm fill it. */
   public ITerm()
   {
      init();
   }

   private native void init();
   private native void destroy();

   public native String name();
   public native String alias();
   public native String displayName();
   public native icommon.IType type();
   public native boolean changeable();
   public native IVariantEx value(IObject object) throws icommon.IException;
   public native void setValue(IObject object, IVariantEx value) throws icommon.IException;
   public native IAttrHistList attrHistList(IObject object);

   /** Releases this object's share of the term; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
