package ipallwick;

/** The terms a mask shows, by name, in order. */
public final class INodeViewMask
{
   private final java.util.List<String> terms = new java.util.ArrayList<>();

   public void addTerm(String name)
   {
      terms.add(name);
   }

   /** The names; a read-only view. */
   public java.util.List<String> terms()
   {
      return java.util.Collections.unmodifiableList(terms);
   }
}
