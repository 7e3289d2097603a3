package ischema;

/** The membership of a user in a group. */
public class IGroupUser extends ISchema
{
   public IGroupUser()
   {
   }

   public native IUser subUser();
}
