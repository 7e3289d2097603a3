package ischema;

/** The link from a class to its parent class. */
public class IGeneralization extends ISchema
{
   public IGeneralization()
   {
   }

   public native IClass parent();
   public native IClass subClass();
   public native int position();
}
