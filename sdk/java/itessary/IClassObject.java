package itessary;

/** An object of a schema class; generated classes derive from it. */
public class IClassObject extends IObject
{
   /** An empty holder; natives that return a node fill it. */
   public IClassObject()
   {
      init();
      freeWhenUnreachable();
   }

   private native void init();
   private native void destroy();

   /** A new object of the class with that type id, with a temporary id. */
   public static native IClassObject Create(IServiceCtx servicectx, long typeId) throws icommon.IException;
   /** A reference object of the class with that type id. */
   public static native IClassObject CreateRef(IServiceCtx servicectx, long typeId) throws icommon.IException;
   public native void Delete() throws icommon.IException;
   /** Deletes the object and what `scope` reaches below it (null: no scope). */
   public native void DeleteTree(IScope scope) throws icommon.IException;
   public native void ReCreate(IScope scope) throws icommon.IException;
   public native ischema.IClass clazz();
   public native boolean instanceOf(long typeId);
   /** The association object that holds this object; null when none does. */
   public native IAssocObject parentAssoc();

   @Override
   public void close()
   {
      if (!freeTracked())
         destroy();
   }
}
