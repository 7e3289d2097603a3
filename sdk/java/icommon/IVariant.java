package icommon;

/**
 * A value of the framework: a type (see {@link IType}) and the value of that
 * type. The native handle points to a heap value owned by this object until
 * {@link #close}, or until the object becomes unreachable: values are
 * temporaries (a generated getter converts one and drops it), so a value
 * never closed is freed by a cleaner. The conversions give the value converted to the asked
 * type, or that type's empty value when no conversion exists.
 */
public class IVariant implements AutoCloseable
{
   protected long nativeHandle;

   /** The empty value. */
   public IVariant()
   {
      init();
      freeWhenUnreachable(IVariant::release);
   }

   /** For subclasses that make their own native value. */
   protected IVariant(boolean makeNativeValue)
   {
      if (makeNativeValue) {
         init();
         freeWhenUnreachable(IVariant::release);
      }
   }

   private static final java.lang.ref.Cleaner CLEANER = java.lang.ref.Cleaner.create();
   private java.lang.ref.Cleaner.Cleanable cleanable;

   /**
    * Frees the native value made by the constructor with `release` once
    * this object is unreachable, unless {@link #close} freed it first.
    * Constructors call it after making their native value; the action holds
    * only the handle, never this object.
    */
   protected final void freeWhenUnreachable(java.util.function.LongConsumer release)
   {
      final long handle = nativeHandle;
      if (handle != 0 && cleanable == null)
         cleanable = CLEANER.register(this, () -> release.accept(handle));
   }

   /**
    * Frees the native value now through the cleaner's action; false when
    * the value is not tracked (then the class's own destroy frees it).
    */
   protected final boolean freeTracked()
   {
      java.lang.ref.Cleaner.Cleanable tracked = cleanable;
      if (tracked == null)
         return false;
      cleanable = null;
      nativeHandle = 0;
      tracked.clean();
      return true;
   }

   private static native void release(long handle);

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
      if (!freeTracked())
         destroy();
   }
}
