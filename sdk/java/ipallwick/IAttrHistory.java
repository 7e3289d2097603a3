package ipallwick;

/** The history of one field of an object, as a view shows it. */
public final class IAttrHistory
{
   private final itessary.IObject object;
   private final int position;

   public IAttrHistory(itessary.IObject object, int position)
   {
      this.object = object;
      this.position = position;
   }

   public itessary.IObject object()
   {
      return object;
   }

   /** The field's position in the object's class. */
   public int position()
   {
      return position;
   }

   public itessary.IAttrHistList list()
   {
      return object.attrHistList(position);
   }
}
