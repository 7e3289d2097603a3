package ischema;

/** A package of the schema tree. */
public class IPackage extends ISchema
{
   public IPackage()
   {
   }

   /** The parent package; null for the root package. */
   public native IPackage parent();
   public native IPackage rootPackage();
   public native boolean isContainer();
   public native int position();
   /** This package's index among all packages below `other`; -1 when it is not there. */
   public native int positionAll(IPackage other);
   public native int classCount();
   public native IClass clazz(int index);
   public native int subPackageCount();
   public native IPackage subPackage(int index);
   public native int subPackageAllCount();
   public native IPackage subPackageAll(int index);
   public native IPackage findPackageById(int id);
   public native IClass findClassById(int id);
   public native IClass findClassByTypeId(long typeId);
   public native IClass findClassByQualifiedName(String name);
   public native IAssociation findAssociationById(int id);
   public native IAssociation findAssociationByTypeId(long typeId);
   public native IAssociation findAssociationByQualifiedName(String name);
   public native ITypeEx findTypeExById(int id);
   public native ITypeEx findTypeExByTypeId(long typeId);
   /** The type of this tree that corresponds to `other` of another tree. */
   public native ITypeEx findTypeExByRef(ITypeEx other);
   public native IField findFieldById(int id);
   public native IGeneralization findGeneralizationById(int id);
   /** Does nothing. */
   public native void collectPackages();
}
