package ischema;

/** A group of the role context. */
public class IGroup extends IRole
{
   public IGroup()
   {
   }

   public native boolean isContainer();
   public native IGroup ownerGroup();
   public native int subGroupCount();
   public native IGroup subGroup(int index);
   public native int subGroupAllCount();
   public native IGroup subGroupAll(int index);
   public native IGroupUser subGroupUser(int index);
   public native int subUserCount();
   public native IUser subUser(int index);
   public native int otherOwnerGroupGroupCount();
   public native IGroup otherOwnerGroup(int index);
   public native int otherSubGroupCount();
   public native IGroup otherSubGroup(int index);
   public native IGroup findGroupById(int id);
}
