package ischema;

/** A class or an association of the schema. */
public class ITypeEx extends ISchema
{
   public ITypeEx()
   {
   }

   public native boolean notPersistent();
   /** The link to the parent class; null when there is none. */
   public native IGeneralization generalization();
   public native int specializationCount();
   public native IGeneralization specialization(int index);
   public native int fieldCount();
   public native IField field(int index);
   public native int fieldAllCount();
   public native IField fieldAll(int index);
   public native int associationCount();
   public native IAssociation association(int index);
   public native int associationAllCount();
   public native IAssociation associationAll(int index);
   public native IField findFieldById(int id);
   public native IField findFieldAllById(int id);
   public native IField findFieldByTypeId(long typeId);
   public native IField findFieldByName(String name, boolean flag);
   public native IGeneralization findGeneralizationById(int id);
   public native IAssociation findAssociationById(int id);
   public native IAssociation findAssociationAllById(int id);
   public native IAssociation findAssociationByTypeId(long typeId);
   /** Generalization steps from `other` up to this type; -1 when this is not among its parents. */
   public native int parentFrom(ITypeEx other);
   public native int subclassFrom(ITypeEx other);
   public native String path();
   public native String javaQualifiedName();
}
