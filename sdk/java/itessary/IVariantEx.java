package itessary;

/**
 * A value of the framework with its file-info and object types. The native
 * handle points to a heap value owned by this object until {@link #close}
 * or until the object is unreachable (see {@link icommon.IVariant});
 * values handed out by the bridge are copies.
 */
public class IVariantEx extends icommon.IVariant
{
   /** The empty value. */
   public IVariantEx()
   {
      super(false);
      init();
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(boolean value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   /** A text of the character (UTF-8 mode) or a one-byte character (Latin-1 mode). */
   public IVariantEx(char value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(short value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(int value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   /** Unsigned 32-bit from the low 32 bits when `unsigned32`, else a 64-bit integer. */
   public IVariantEx(long value, boolean unsigned32)
   {
      super(false);
      init(value, unsigned32);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(float value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(double value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   /** A text; null gives the empty text. */
   public IVariantEx(String value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   /** A date; null gives the empty value. */
   public IVariantEx(icommon.IDate value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(icommon.ITime value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(icommon.IDateTime value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(icommon.IByteBuffer value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(icommon.IVariantV value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(IFileInfo value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(IObject value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(IVariantEx value)
   {
      super(false);
      init(value);
      freeWhenUnreachable(IVariantEx::release);
   }

   /** The empty value of `type`; throws IException "Unknown variant type" for an unknown constant. */
   public IVariantEx(icommon.IType type)
   {
      super(false);
      init(type);
      freeWhenUnreachable(IVariantEx::release);
   }

   public IVariantEx(icommon.IType type, long value)
   {
      super(false);
      init(type, value);
      freeWhenUnreachable(IVariantEx::release);
   }

   private native void init();
   private native void init(boolean value);
   private native void init(char value);
   private native void init(short value);
   private native void init(int value);
   private native void init(long value, boolean unsigned32);
   private native void init(float value);
   private native void init(double value);
   private native void init(String value);
   private native void init(icommon.IDate value);
   private native void init(icommon.ITime value);
   private native void init(icommon.IDateTime value);
   private native void init(icommon.IByteBuffer value);
   private native void init(icommon.IVariantV value);
   private native void init(IFileInfo value);
   private native void init(IObject value);
   private native void init(IVariantEx value);
   private native void init(icommon.IType type);
   private native void init(icommon.IType type, long value);
   private native void destroy();
   private static native void release(long handle);

   public native boolean eq(IVariantEx other);
   public native boolean nEq(IVariantEx other);
   public native boolean lt(IVariantEx other);
   public native boolean ltEq(IVariantEx other);
   public native boolean gt(IVariantEx other);
   public native boolean gtEq(IVariantEx other);
   public native boolean like(IVariantEx pattern);
   public native String toString();
   /** The buffer the value holds, shared; null when it holds none. */
   public native icommon.IByteBuffer toByteBuffer();
   public native IFileInfo toFileInfo();
   /** The object the value holds, as its generated class; null when it holds none. */
   public native IObject toIObject();

   @Override
   public void close()
   {
      if (!freeTracked())
         destroy();
   }
}
