package ipallwick;

/** A column of a tree view: the term it shows, its title and width in pixels. */
public final class ITreeColumn
{
   private final String term;
   private final String title;
   private final int width;

   public ITreeColumn(String term, String title, int width)
   {
      this.term = term;
      this.title = title;
      this.width = width;
   }

   public String term()
   {
      return term;
   }

   public String title()
   {
      return title;
   }

   public int width()
   {
      return width;
   }
}
