package ipallwick;

/**
 * The Java side of a node-view model: receives the changes of the node view
 * it is set to. Subclasses override the event methods; they are called on the
 * thread that changed the view, with node views valid only during the call.
 * The native handle (the model registered with the framework) belongs to the
 * three view classes, which own it until {@link #close}.
 */
public abstract class INodeViewModel implements AutoCloseable
{
   protected long nativeHandle;

   protected INodeViewModel()
   {
   }

   /** Sets the node view whose changes this model receives; null detaches it. */
   public void setNodeView(itessary.INodeView view)
   {
      setNodeViewIntern(view);
   }

   protected abstract void setNodeViewIntern(itessary.INodeView view);

   /** Rows `first` to `last` were inserted under `parent`. */
   public void rowsInsertedEvent(itessary.INodeView parent, int first, int last)
   {
   }

   /** Rows `first` to `last` under `parent` are about to be removed. */
   public void rowsAboutToBeRemovedEvent(itessary.INodeView parent, int first, int last)
   {
   }

   public void columnsInsertedEvent(itessary.INodeView parent, int first, int last)
   {
   }

   public void columnsAboutToBeRemovedEvent(itessary.INodeView parent, int first, int last)
   {
   }

   /** The data of the row shown by `view` changed. */
   public void dataChangedEvent(itessary.INodeView view)
   {
   }

   /** The root of the node view was released; `view` holds no node view. */
   public void rootNodeDeletedEvent(itessary.INodeView view)
   {
   }

   /** Detaches the model and frees it; call it once. */
   @Override
   public abstract void close();
}
