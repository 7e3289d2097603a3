package itessary;

/** An ordered collection of objects of one schema class. */
public class IClassObjectV extends INode
{
   /** An empty holder; natives that return a node fill it. */
   public IClassObjectV()
   {
      init();
      freeWhenUnreachable();
   }

   private native void init();
   private native void destroy();

   public static native IClassObjectV Create(IServiceCtx servicectx, long typeId) throws icommon.IException;
   public native IClassObject Add(IClassObject classObject) throws icommon.IException;
   public native IClassObject Insert(long index, IClassObject classObject) throws icommon.IException;
   public native void Delete(long index) throws icommon.IException;
   public native void DeleteTree(long index) throws icommon.IException;
   /** Throws IException (kind 5) for an index outside the collection. */
   public native IClassObject at(long index) throws icommon.IException;
   public native long size();
   public native long indexOf(IClassObject classObject);
   public native void clear();
   public native ischema.IClass clazz();
   public native IAssocObjectV parentAssocV();
   public native void sortByTerms(String terms) throws icommon.IException;
   public native long fetchOffset();
   public native void setFetchOffset(long offset);
   public native IFetchDirection fetchDirection();
   /** Throws IException "Fetch direction is not defined" for null. */
   public native void setFetchDirection(IFetchDirection direction);

   @Override
   public void close()
   {
      if (!freeTracked())
         destroy();
   }
}
