package ischema;

/** A user of the role context. */
public class IUser extends IRole
{
   public IUser()
   {
   }

   public native int ownerGroupUserCount();
   public native int ownerGroupCount();
   public native IGroupUser ownerGroupUser(int index);
   public native IGroup ownerGroup(int index);
}
