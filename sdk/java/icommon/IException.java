package icommon;

/**
 * The framework's exception in Java: kind, message, the place where the
 * framework raised it (source file, function, line) and its argument values
 * as texts. The native bridge raises it for every failure of a framework
 * call; it is unchecked, so generated code may declare it without forcing
 * callers to catch it.
 */
public class IException extends RuntimeException
{
   private static final long serialVersionUID = 1L;

   private final int type;
   private final String file;
   private final String function;
   private final int line;
   private final String[] args;

   /** Made by the native bridge; `args` may be null for no arguments. */
   public IException(int type, String message, String file, String function, int line, String[] args)
   {
      super(message);
      this.type = type;
      this.file = file == null ? "" : file;
      this.function = function == null ? "" : function;
      this.line = line;
      this.args = args == null ? new String[0] : args.clone();
   }

   /** Kind 0 with only a message. */
   public IException(String message)
   {
      this(0, message, "", "", 0, null);
   }

   /** The kind's number. */
   public int type()
   {
      return type;
   }

   public IExceptionType kind()
   {
      return IExceptionType.fromCode(type);
   }

   public String file()
   {
      return file;
   }

   public String function()
   {
      return function;
   }

   public int line()
   {
      return line;
   }

   /** The argument values as texts; a copy. */
   public String[] args()
   {
      return args.clone();
   }

   /** One line: kind, message and place. */
   public String format()
   {
      return "[" + type + "] " + getMessage() + " (" + file + ":" + line + ", " + function + ")";
   }
}
