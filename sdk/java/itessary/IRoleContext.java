package itessary;

/**
 * The users and groups of a service. The native handle points into the
 * service context, which owns the role context; the object owns nothing and
 * is valid while the service context is.
 */
public class IRoleContext
{
   protected long nativeHandle;

   public IRoleContext()
   {
   }

   public native int userCount();
   public native ischema.IUser user(int index);
   public native ischema.IUser findUserById(int userId);
   public native ischema.IGroup rootGroup();
   public native ischema.IGroup findGroupById(int groupId);
}
