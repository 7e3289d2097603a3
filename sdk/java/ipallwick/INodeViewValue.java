package ipallwick;

/** One value of a view: the node view of its row and the index of its term. */
public final class INodeViewValue
{
   private final itessary.INodeView view;
   private final int term;

   public INodeViewValue(itessary.INodeView view, int term)
   {
      this.view = view;
      this.term = term;
   }

   public itessary.INodeView view()
   {
      return view;
   }

   public int term()
   {
      return term;
   }
}
