package icommon;

/** Kinds of {@link IException}; the kind decides how a caller reacts. */
public enum IExceptionType
{
   INTERNAL(0),
   FILE(1),
   PARSE(2),
   DATABASE(3),
   BAD_INDEX(5),
   MISSING_ARGUMENT(6),
   UNREADABLE(8),
   CONNECTION(9),
   SESSION(10),
   CONNECT(11);

   private final int code;

   IExceptionType(int code)
   {
      this.code = code;
   }

   /** The kind's number, as the framework counts kinds. */
   public int code()
   {
      return code;
   }

   /** The kind with that number; INTERNAL for a number no kind has. */
   public static IExceptionType fromCode(int code)
   {
      for (IExceptionType kind : values())
         if (kind.code == code)
            return kind;
      return INTERNAL;
   }
}
