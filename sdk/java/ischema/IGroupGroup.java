package ischema;

/** The membership of a group in another group. */
public class IGroupGroup extends ISchema
{
   public IGroupGroup()
   {
   }

   public native IGroup ownerGroup();
   public native IGroup subGroup();
}
