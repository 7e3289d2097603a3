package ipallwick;

/** A widget showing one object: it follows the list that holds the object's view. */
public class INodeViewWidget extends INodeViewModel
{
   public INodeViewWidget()
   {
      init();
   }

   private native void init();
   private native void destroy();

   @Override
   protected native void setNodeViewIntern(itessary.INodeView view);

   @Override
   public void close()
   {
      destroy();
   }
}
