package ipallwick;

/** A cell of a tree view: the node view of its row, column and shown text. */
public final class ITreeCell
{
   private final itessary.INodeView view;
   private final int column;
   private final String text;

   public ITreeCell(itessary.INodeView view, int column, String text)
   {
      this.view = view;
      this.column = column;
      this.text = text;
   }

   public itessary.INodeView view()
   {
      return view;
   }

   public int column()
   {
      return column;
   }

   public String text()
   {
      return text;
   }
}
