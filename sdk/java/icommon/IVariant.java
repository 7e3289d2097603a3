package icommon;

/**
 * A value of the framework: a type (see {@link IType}) and the value of that
 * type. The native handle points to a heap value owned by this object until
 * {@link #close}. The conversions give the value converted to the asked
 * type, or that type's empty value when no conversion exists.
 */
public class IVariant implements AutoCloseable
{
   protected long nativeHandle;

   /** The empty value. */
   public IVariant()
   {
      init();
   }

   /** For subclasses that make their own native value. */
   protected IVariant(boolean makeNativeValue)
   {
      if (makeNativeValue)
         init();
   }

   private native void init();
   private native void destroy();

   public native IType type();
   public native boolean isEmpty();
   public native boolean toBoolean();
   public native short toShort();
   public native int toInt();
   /** A 64-bit integer, or an unsigned 32-bit one widened. */
   public native long toLong();
   public native float toFloat();
   public native double toDouble();
   public native char toChar();
   public native String toString();
   public native IDate toDate();
   public native ITime toTime();
   public native IDateTime toDateTime();
   /** The list the value holds, shared; null when it holds none. */
   public native IVariantV toVariantV();

   /** Frees the native value; later calls find no value. */
   @Override
   public void close()
   {
      destroy();
   }
}
