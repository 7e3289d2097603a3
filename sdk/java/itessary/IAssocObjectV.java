package itessary;

/** An ordered collection of links of one association. */
public class IAssocObjectV extends INode
{
   /** An empty holder; natives that return a node fill it. */
   public IAssocObjectV()
   {
      init();
      freeWhenUnreachable();
   }

   private native void init();
   private native void destroy();

   public native IAssocObject Attach(IClassObject classObject) throws icommon.IException;
   public native IAssocObject AttachAt(long index, IClassObject classObject) throws icommon.IException;
   public native void Detach(long index) throws icommon.IException;
   /** Throws IException (kind 5) for an index outside the collection. */
   public native IAssocObject at(long index) throws icommon.IException;
   public native long size();
   public native long indexOf(IAssocObject assocObject);
   public native void clear();
   /** The class object collection the links point to; null when none. */
   public native IClassObjectV classObjectV();
   public native ischema.IAssociation association();
   public native short toClassPos();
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
