package ipallwick;

/** A cell of a table view: row, column and shown text. */
public final class ITableCell
{
   private final int row;
   private final int column;
   private final String text;

   public ITableCell(int row, int column, String text)
   {
      this.row = row;
      this.column = column;
      this.text = text;
   }

   public int row()
   {
      return row;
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
