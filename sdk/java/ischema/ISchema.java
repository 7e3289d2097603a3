package ischema;

/**
 * A schema element seen from Java, for reading only. The native handle points
 * to the element inside its service's schema tree or role context; the
 * object owns nothing and is valid while the service context is. Subclasses
 * inherit these natives.
 */
public class ISchema
{
   /** The schema element; it belongs to the service's schema tree or role context. */
   protected long nativeHandle;

   public ISchema()
   {
   }

   public native int id();
   public native String name();
   public native String qualifiedName();
   public native long typeId();
}
