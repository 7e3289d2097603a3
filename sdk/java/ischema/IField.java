package ischema;

/** A field of a class or association. */
public class IField extends ISchema
{
   public IField()
   {
   }

   /** The value type; IV_EMPTY for files, buffers and objects. */
   public native icommon.IType type();
   public native long typeSize();
   public native boolean withHistory();
   public native ITypeEx ownerTypeEx();
   public native int position();
   public native int positionAll();
}
