package icommon;

/**
 * Value types of the framework's values, one constant per type code. The
 * native bridge maps the constants to codes by position; the first sixteen
 * keep their order.
 */
public enum IType
{
   IV_EMPTY(0),
   /** A character: code 8 (its UTF-8 text) in UTF-8 mode, else code 7. */
   IV_CHAR(7),
   IV_BOOL(6),
   IV_SHORT(1),
   IV_INT(2),
   IV_INT64(3),
   IV_FLOAT(4),
   IV_DOUBLE(5),
   IV_STRING(9),
   IV_DATE(10),
   IV_TIME(11),
   IV_DATETIME(12),
   IV_FILEINFO(13),
   IV_BYTEBUFFER(14),
   IV_LIST(15),
   IV_OBJECT(16),
   /** Unsigned 32-bit integer. */
   IV_UINT(17);

   private final int code;

   IType(int code)
   {
      this.code = code;
   }

   /** The type code. */
   public int code()
   {
      return code;
   }
}
