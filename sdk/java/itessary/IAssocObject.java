package itessary;

/** A link of an association to one class object; generated association classes derive from it. */
public class IAssocObject extends IObject
{
   /** An empty holder; natives that return a node fill it. */
   public IAssocObject()
   {
      init();
      freeWhenUnreachable();
   }

   private native void init();
   private native void destroy();

   public native void Attach(IClassObject classObject) throws icommon.IException;
   /** Attaches with the object core (id, attribute values) of `other`. */
   public native void Attach(IClassObject classObject, IAssocObject other) throws icommon.IException;
   public native void Detach() throws icommon.IException;
   /** The class object the link points to. */
   public native IClassObject classObject();
   public native ischema.IAssociation association();
   /** The end position (0 or 1) of the class the link points to. */
   public native short toClassPos();

   @Override
   public void close()
   {
      if (!freeTracked())
         destroy();
   }
}
