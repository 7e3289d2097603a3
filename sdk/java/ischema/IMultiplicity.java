package ischema;

/**
 * The multiplicity of an association end. The native handle points into the
 * association; the object owns nothing.
 */
public class IMultiplicity
{
   protected long nativeHandle;

   public IMultiplicity()
   {
   }

   public native int minAssoc();
   /** -1 for an unbounded end. */
   public native int maxAssoc();
}
