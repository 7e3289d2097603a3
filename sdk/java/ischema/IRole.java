package ischema;

/** A user or group of the role context. */
public class IRole extends ISchema
{
   public IRole()
   {
   }

   public native boolean isAdmin();
   public native itessary.IScopeV permScopes();
}
