package itessary;

/** Configuration of the host platform. */
public final class IConfig
{
   private IConfig()
   {
   }

   /** Records the application's package name; null counts as empty. */
   public static native void config(String packageName);
}
