package ischema;

/** A class of the schema. */
public class IClass extends ITypeEx
{
   public IClass()
   {
   }

   public native IPackage ownerPackage();
   public native int position();
}
